#!/usr/bin/perl
# Finds pipelines whose last reader may stop before the writer has written
# everything: grep -q, -m or -l, head, a lone read, sed that quits, awk that
# exits. The writer then dies of SIGPIPE whenever it had more to write, which
# a busy machine makes likely, and under pipefail the pipeline fails though
# the reader found what it looked for. A list is tested with a loop or a
# here-string instead, and a first line taken with sed -n 1p, which reads
# to the end.
#   early_readers.pl FILE...   prints each such pipeline, FILE:LINE: TEXT;
#                              fails if there is one
use strict;
use warnings;

my $found = 0;

# Whether a command of a pipeline, after the first, may stop reading early.
sub stops_early {
    my ($command) = @_;
    $command =~ s/^\s*(?:!\s*)?//;
    my ($name, $rest) = $command =~ /^(\S+)\s*(.*)$/s or return 0;
    if ($name eq 'grep') {
        for my $word (split /\s+/, $rest) {
            last if $word eq '--';
            return 1 if $word =~ /^--(?:quiet|silent|max-count|files-with-matches)\b/;
            return 1 if $word =~ /^-[A-Za-z]*[qml]/;
        }
        return 0;
    }
    return 1 if $name eq 'head' || $name eq 'read';
    return 1 if $name eq 'sed' && $rest =~ /(?:^|[;\s'\/}])q\b|;\s*q/;
    return 1 if $name eq 'awk' && $rest =~ /\bexit\b/;
    return 0;
}

# The commands of a logical line, each with what came before it: '|' for a
# command that reads a pipe, '' for one that starts a pipeline. Quotes are
# followed as far as it matters here: a pipeline inside "$(...)" counts, a
# | inside quotes does not.
sub commands_of {
    my ($text) = @_;
    my @commands = (['', '']);
    my @context = ('code');
    my @chars = split //, $text;
    for (my $at = 0; $at < @chars; $at++) {
        my ($char, $next) = ($chars[$at], $chars[$at + 1] // '');
        if ($context[-1] eq 'quoted') {
            if ($char eq '\\') { $at++ }
            elsif ($char eq '"') { pop @context }
            elsif ($char eq '$' && $next eq '(') { push @context, 'code'; $at++; push @commands, ['', ''] }
            next;
        }
        if ($char eq '\\') { $commands[-1][1] .= $char . $next; $at++; next }
        if ($char eq "'") {
            my $close = index($text, "'", $at + 1);
            $close = length($text) - 1 if $close < 0;
            $commands[-1][1] .= substr($text, $at, $close - $at + 1);
            $at = $close;
            next;
        }
        if ($char eq '"') { push @context, 'quoted'; $commands[-1][1] .= '"'; next }
        if ($char eq '|' && $next ne '|') { push @commands, ['|', '']; next }
        if (($char eq '|' && $next eq '|') || ($char eq '&' && $next eq '&')) { $at++; push @commands, ['', '']; next }
        if ($char =~ /[;&\n`(]/) { push @context, 'code' if $char eq '('; push @commands, ['', '']; next }
        if ($char eq ')') { pop @context if @context > 1; push @commands, ['', '']; next }
        $commands[-1][1] .= $char;
    }
    return @commands;
}

for my $file (@ARGV) {
    open my $in, '<', $file or die "$file: $!\n";
    my @lines = <$in>;
    close $in;
    for (my $at = 0; $at < @lines; $at++) {
        my $first = $at + 1;
        my $text = $lines[$at];
        next if $text =~ /^\s*#/;
        # One logical line: continued after a backslash or a trailing pipe,
        # or by a line that begins with a pipe.
        while ($at + 1 < @lines
            && ($text =~ /(?:\\|\|)\s*\n\z/ || $lines[$at + 1] =~ /^\s*\|[^|]/)) {
            $text =~ s/\\\s*\n\z/ /;
            $text .= $lines[++$at];
        }
        $text =~ s/\s#.*$//mg;
        for my $command (commands_of($text)) {
            next unless $command->[0] eq '|' && stops_early($command->[1]);
            (my $shown = $text) =~ s/\s+/ /g;
            print "$file:$first: $shown\n";
            $found = 1;
            last;
        }
    }
}
exit $found;
