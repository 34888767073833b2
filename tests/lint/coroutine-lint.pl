#!/usr/bin/env perl
# coroutine-lint.pl results|temporaries PATH...
# Reads every .cpp and .h under the given paths with comments and literals
# blanked (so a text or a comment never counts), and lists each hit as
# "file:line: text". Exits 1 when there is one.
#   results      a co_return whose value is a member, a dereference, a field
#                reached through a pointer, an element, a non-const reference
#                local or parameter, or a reference into one of those
#                (front(), value(), std::get, a cast to T&): QCoro's
#                return_value(U&&) moves out of any non-const lvalue.
#   temporaries  a brace-initialised value (decltype(x){...} too), a struct
#                built from parentheses (Agg(1, T{})) or a capturing lambda
#                inside a co_await expression: some compilers destroy such a
#                temporary twice once the coroutine resumes.
# A line that says "coroutine-lint: on purpose" in a comment is left out (a
# test that shows the compiler's handling of the very pattern).
use strict;
use warnings;
use File::Find;

# Not 1, which means a hit.
sub fail { print STDERR @_; exit 2; }

my ($mode, @paths) = @ARGV;
fail("usage: coroutine-lint.pl results|temporaries PATH...\n")
    unless defined $mode && ($mode eq 'results' || $mode eq 'temporaries') && @paths;

# Comments, string and character literals become blanks; line breaks stay, so
# offsets still give the right line.
sub blanked {
    my ($text) = @_;
    my $blank = sub { (my $s = $_[0]) =~ s/[^\n]/ /g; $s };
    $text =~ s{
        (//[^\n]*)
      | (/\*.*?(?:\*/|\z))
      | (?<![\w])((?:u8|[uUL])?R"([^()\\\s]{0,16})\(.*?(?:\)\4"|\z))
      | ((?<![0-9A-Fa-f])'(?:\\.|[^'\\\n])*'?)
      | ("(?:\\.|[^"\\\n])*"?)
    }{
        defined $1 ? $blank->($1)
      : defined $2 ? $blank->($2)
      : defined $3 ? '""' . $blank->(substr($3, 2))
      : defined $5 ? "'" . $blank->(substr($5, 1))
      : '"' . $blank->(substr($6, 1))
    }gsex;
    return $text;
}

sub line_of { our $text; local *text = \$_[0]; my $pos = $_[1]; return 1 + (substr($text, 0, $pos) =~ tr/\n//); }

# The end of the expression that starts at $pos: the first ';' or ',' at its
# own depth, or the bracket that closes an enclosing one.
sub expression_end {
    our $text; local *text = \$_[0]; my $pos = $_[1];
    my $depth = 0;
    my $n = length $text;
    for (my $i = $pos; $i < $n; $i++) {
        my $c = substr($text, $i, 1);
        if ($c =~ /[\(\[\{]/) { $depth++; }
        elsif ($c =~ /[\)\]\}]/) { return $i if $depth == 0; $depth--; }
        elsif (($c eq ';' || $c eq ',') && $depth == 0) { return $i; }
    }
    return $n;
}

# The offset of the bracket that closes the one at $pos.
sub matching {
    our $text; local *text = \$_[0]; my $pos = $_[1];
    my $depth = 0;
    for (my $i = $pos; $i < length $text; $i++) {
        my $c = substr($text, $i, 1);
        $depth++ if $c =~ /[\(\[\{]/;
        if ($c =~ /[\)\]\}]/) { $depth--; return $i if $depth == 0; }
    }
    return length $text;
}

sub previous_char {
    our $text; local *text = \$_[0]; my $pos = $_[1];
    for (my $i = $pos - 1; $i >= 0; $i--) {
        my $c = substr($text, $i, 1);
        return $c if $c =~ /\S/;
    }
    return '';
}

# --- results ---------------------------------------------------------------

# Splits a conditional at its top level: "c ? a : b" gives (a, b); anything
# else gives itself.
sub branches {
    my ($e) = @_;
    my ($depth, $q) = (0, -1);
    for my $i (0 .. length($e) - 1) {
        my $c = substr($e, $i, 1);
        $depth++ if $c =~ /[\(\[\{]/;
        $depth-- if $c =~ /[\)\]\}]/;
        next if $depth;
        if ($c eq '?' && $q < 0) { $q = $i; next; }
        if ($c eq ':' && $q >= 0 && substr($e, $i - 1, 1) ne ':' && substr($e, $i + 1, 1) ne ':') {
            return (branches(substr($e, $q + 1, $i - $q - 1)), branches(substr($e, $i + 1)));
        }
    }
    return ($e);
}

my $ident = qr/[A-Za-z_]\w*/;

# Balanced brackets folded, innermost first, to one mark each: P for "(...)",
# S for "[...]", B for "{...}" (the text has no capitals left by then).
sub folded {
    my ($e) = @_;
    $e =~ s/[A-Z]/a/g;
    1 while $e =~ s/\([^()\[\]{}]*\)/P/g + $e =~ s/\[[^()\[\]{}]*\]/S/g + $e =~ s/\{[^()\[\]{}]*\}/B/g;
    return $e;
}

my $name = qr/[a-z_][a-z0-9_]*/;
my $postfix = qr/^(?:$name(?:::$name)*|P)(?:(?:->|\.)$name|::$name|S|P)*$/;

# A value that names storage the coroutine does not own: a member by its name
# (_x, x_, m_x, this->x), anything through a pointer (*p, (*p), p->f) and an
# element (list[0]). A local, a call, a cast or a computed value passes.
# Whether the bracket at $open closes at the value's very end.
sub wraps_to_end { my ($e, $open) = @_; return $open >= 0 && matching($e, $open) == length($e) - 1; }

# What a reference to part of a value leaves: std::get<N>(x), a cast to an
# lvalue reference of x, x.front(), x.value() and their kin all name x's
# storage (QMap::value(key) copies, so only the empty call counts).
sub owner_of {
    my ($e) = @_;
    while (1) {
        if ($e =~ /^(?:std::)?get<.*?>\(/ && wraps_to_end($e, $+[0] - 1)) {
            $e = substr($e, $+[0], -1);
            next;
        }
        if ($e =~ /^(?:static|const|reinterpret)_cast<(.*)>\(/ && wraps_to_end($e, $+[0] - 1)) {
            my ($type, $inner) = ($1, $+[0]);
            # A const reference is copied from, an rvalue one moved on purpose.
            last unless $type =~ /[^&]&\s*$/ && $type !~ /\bconst\b/;
            $e = substr($e, $inner, -1);
            next;
        }
        if ($e =~ /^(.+?)(\.|->)(?:front|back|first|last|value)\(\)$/) {
            $e = $2 eq '->' ? "$1->f" : $1;
            next;
        }
        last;
    }
    return $e;
}

sub owned_elsewhere {
    my ($e, $refs) = @_;
    $refs //= {};
    $e =~ s/\s+/ /g;
    $e =~ s/^ | $//g;
    $e =~ s/ ?(->|\.|::|\[|\]|\(|\)) ?/$1/g;
    # Brackets around the whole value change nothing.
    while ($e =~ /^\(/ && matching($e, 0) == length($e) - 1) { $e = substr($e, 1, -1); }
    $e = owner_of($e);
    return 0 if $e eq '';
    if ($e =~ /^\*+(.*)$/) { return folded($1) =~ $postfix ? 1 : 0; }
    my $f = folded($e);
    # A call at the end makes a new value.
    return 0 unless $f =~ $postfix && $f !~ /.P$/;
    return 1 if $f =~ /->|S/;
    return owned_elsewhere(substr($e, 1, matching($e, 0) - 1), $refs) if $f =~ /^P/;
    my ($root) = $e =~ /^($ident)/;
    return $root eq 'this' || $root =~ /^_|_$|^m_/ || $refs->{$root} ? 1 : 0;
}

# The names that are non-const references where $pos stands: the parameters of
# the function whose body holds it, and the locals declared in that body
# before it (auto& r = ..., T&& r, for (auto& r : ...)). A const reference is
# copied, not moved, so it is left out.
sub reference_names {
    our $text; local *text = \$_[0]; my $pos = $_[1];
    my %refs;
    my ($body, $params) = (-1, -1);
    my @open;
    for (my $i = 0; $i < $pos; $i++) {
        my $c = substr($text, $i, 1);
        if ($c eq '{') { push @open, $i; }
        elsif ($c eq '}') { pop @open; }
    }
    for my $b (reverse @open) {
        my $before = substr($text, 0, $b);
        next unless $before =~ /\)\s*(?:(?:const|noexcept|override|final|mutable)\s*)*(?:->\s*[\w:<>,\s\*&]+?)?\s*$/;
        my $close = $-[0];
        # The opening bracket of that list, and what stands before it.
        my $depth = 0;
        my $o = -1;
        for (my $i = $close; $i >= 0; $i--) {
            my $c = substr($text, $i, 1);
            $depth++ if $c eq ')';
            if ($c eq '(') { $depth--; if ($depth == 0) { $o = $i; last; } }
        }
        next if $o < 0 || substr($text, 0, $o) =~ /\b(?:if|while|for|switch|catch)\s*$/;
        ($body, $params) = ($b, $o);
        for my $p (split /,/, substr($text, $o + 1, $close - $o - 1)) {
            next if $p =~ /^\s*const\b/ || $p =~ /\bconst\s*&/;
            $refs{$1} = 1 if $p =~ /&\s*([A-Za-z_]\w*)\s*(?:=.*)?$/s;
        }
        last;
    }
    return \%refs if $body < 0;
    my $region = substr($text, $body, $pos - $body);
    while ($region =~ /(?:[;{}]|\bfor\s*\()\s*((?:const\s+)?(?:auto|[A-Za-z_][\w:]*(?:<[^;{}()]*>)?)\s*&&?)\s*([A-Za-z_]\w*)\s*(?:=|:|;|\{)/g) {
        my ($type, $n) = ($1, $2);
        next if $type =~ /^const\b/;
        $refs{$n} = 1;
    }
    return \%refs;
}

sub lint_results {
    my ($file, $text) = @_;
    my @hits;
    while ($text =~ /\bco_return\b/g) {
        my $start = pos($text);
        my $end = expression_end($text, $start);
        my $value = substr($text, $start, $end - $start);
        next if $value =~ /^\s*co_await\b/;
        my $refs = reference_names($text, $start);
        if (grep { owned_elsewhere($_, $refs) } branches($value)) {
            (my $shown = "co_return$value;") =~ s/\s+/ /g;
            push @hits, sprintf('%s:%d: %s', $file, line_of($text, $start), $shown);
        }
    }
    return @hits;
}

# --- temporaries -----------------------------------------------------------

# Records that C++20 also builds from parentheses, Agg(1, T{}): structs with
# no constructor of their own, in every file read. A name that is a class with
# a constructor anywhere is not one.
my %aggregates;
sub note_aggregates {
    my ($text) = @_;
    while ($text =~ /\bstruct\s+([A-Za-z_]\w*)\s*(?::[^{;]*)?\{/g) {
        my ($n, $open) = ($1, $+[0] - 1);
        my $close = matching($text, $open);
        my $inside = substr($text, $open + 1, $close - $open - 1);
        my $plain = $inside !~ /\b\Q$n\E\s*\(/ && $inside !~ /\b(?:virtual|private|protected)\b/;
        $aggregates{$n} = $plain && ($aggregates{$n} // 1);
    }
    while ($text =~ /\bclass\s+([A-Za-z_]\w*)\s*(?::[^{;]*)?\{/g) { $aggregates{$1} = 0; }
}

sub lint_temporaries {
    my ($file, $text) = @_;
    my @hits;
    while ($text =~ /\bco_await\b/g) {
        my $start = pos($text);
        my $end = expression_end($text, $start);
        my $i = $start;
        my $found;
        while ($i < $end) {
            my $c = substr($text, $i, 1);
            if ($c eq '(') {
                my $word = substr($text, $start, $i - $start);
                if ($word =~ /(?<![\w.>])(?:\w+::)*([A-Za-z_]\w*)\s*$/ && $aggregates{$1}) {
                    my $close = matching($text, $i);
                    if (substr($text, $i + 1, $close - $i - 1) =~ /\S/) { $found = 'a parenthesised aggregate'; last; }
                }
                $i++;
                next;
            }
            if ($c eq '[') {
                my $prev = previous_char($text, $i);
                my $close = matching($text, $i);
                # A lambda's introducer, not a subscript: nothing before it
                # that could be indexed.
                if ($prev !~ /[\w\)\]]/ && $prev ne '>') {
                    my $captures = substr($text, $i + 1, $close - $i - 1);
                    if ($captures =~ /\S/) { $found = 'a capturing lambda'; last; }
                    # A lambda without captures holds nothing: skip its body.
                    my $body = index($text, '{', $close);
                    if ($body >= 0 && $body < $end) { $i = matching($text, $body) + 1; next; }
                }
                $i++;
                next;
            }
            if ($c eq '{') {
                my $close = matching($text, $i);
                my $inside = substr($text, $i + 1, $close - $i - 1);
                my $prev = previous_char($text, $i);
                # "{}" makes the value in place, with nothing inside to outlive.
                if ($inside =~ /\S/ && $prev eq ')') {
                    my $before = substr($text, $start, $i - $start);
                    $before =~ s/\s+$//;
                    my $depth = 0;
                    for (my $k = length($before) - 1; $k >= 0; $k--) {
                        my $ch = substr($before, $k, 1);
                        $depth++ if $ch eq ')';
                        if ($ch eq '(') {
                            $depth--;
                            if ($depth == 0) {
                                if (substr($before, 0, $k) =~ /\bdecltype\s*$/) { $found = 'a brace-initialised value'; }
                                last;
                            }
                        }
                    }
                    last if $found;
                }
                if ($inside =~ /\S/ && $prev ne ')' && $prev ne ']') {
                    $found = 'a brace-initialised value';
                    last;
                }
                $i = $close + 1;
                next;
            }
            $i++;
        }
        if ($found) {
            (my $shown = 'co_await' . substr($text, $start, $end - $start)) =~ s/\s+/ /g;
            $shown = substr($shown, 0, 157) . '...' if length $shown > 160;
            push @hits, sprintf('%s:%d: %s: %s', $file, line_of($text, $start), $found, $shown);
        }
    }
    return @hits;
}

my @files;
for my $p (@paths) {
    if (-f $p) { push @files, $p; next; }
    fail("no such file or folder: $p\n") unless -d $p;
    find({ no_chdir => 1, wanted => sub { push @files, $File::Find::name if -f $_ && /\.(?:cpp|h)$/ } }, $p);
}
my %texts;
for my $file (@files) {
    open(my $fh, '<', $file) or fail("cannot read $file: $!\n");
    local $/;
    $texts{$file} = <$fh>;
    close $fh;
}
if ($mode eq 'temporaries') { note_aggregates(blanked($texts{$_})) for sort @files; }
my @hits;
for my $file (sort @files) {
    my $raw = $texts{$file};
    my @lines = split /\n/, $raw;
    my $text = blanked($raw);
    for my $hit ($mode eq 'results' ? lint_results($file, $text) : lint_temporaries($file, $text)) {
        my ($line) = $hit =~ /^\Q$file\E:(\d+):/;
        next if ($lines[$line - 1] // '') =~ m{//.*coroutine-lint: on purpose};
        push @hits, $hit;
    }
}
if (@hits) {
    print $mode eq 'results'
        ? "co_return of a member, a dereference, an element or a reference (return a copy: co_return Json(*_cache);):\n"
        : "a brace-initialised value, a struct built in place or a capturing lambda inside co_await (name it first and move it in):\n";
    print "$_\n" for @hits;
    exit 1;
}
print $mode eq 'results'
    ? "every co_return hands back a local, a temporary or a copy\n"
    : "no co_await holds a brace-initialised value or a capturing lambda\n";
exit 0;
