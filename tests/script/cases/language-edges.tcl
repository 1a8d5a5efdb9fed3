# Ranges that reach the largest integer, continuation lines, completeness
# of continued text, loop conditions, links, usage texts and the text of
# commands that lsort and errorInfo show.
puts [list [lreplace {a b c} 0 end] [lreplace {a b c} 0 end x] [lreplace {a b c} 1 2147483647 y]]
puts [lrange {a b c} 0 2147483647]/[lrange {a b c} 1 end]/[lrange {a b c} 2147483647 end]

# A backslash-newline takes all the white space after it, blank lines and
# carriage returns included: the command goes on.
puts [eval "concat x\\\n   \t\na"]
puts [eval "concat x \\\n\n\n  y"]
puts [eval "concat x \\\n\r\n  y"]
puts [eval "list {a\\\n\n  b}"]
set n 0
eval "incr n \\\n\n   2"
puts $n

foreach text [list "set a \\\n" "foo \\\n\{" "foo \\\n\"abc" "set a \\\n  b" "set a \\\n  b\n" "set a b\\\n\n"] {
    lappend complete [info complete $text]
}
puts $complete

# A failed condition reports only its own error.
set x 1
catch {while {$x} {set x foo}} m
puts $m
set x 1
catch {for {} {$x} {} {set x bar}} m
puts $m

proc links {} {global noSuchGlobal; upvar 0 noSuchLocal alias; info vars}
puts [lsort [links]]

set arr(1) x
catch {set arr} m
puts $m
catch {set arr 2} m
puts $m

catch {info library x} m
puts $m
catch {string triml} m
puts $m
catch {string trimr} m
puts $m
catch {format {%2$*d} 4 5} m
puts $m
catch {format {%1$.*f} 4} m
puts $m
catch {format {%d %d} 4} m
puts $m

proc cmp {a b} {global seen; lappend seen [info level 0]; string compare $a $b}
set seen {}
lsort -command cmp {b a}
puts $seen
proc fails {a b} {error no}
catch {lsort -command fails {b a}}
puts [lindex [split $errorInfo \n] 5]

catch {set y $arr([error boom]) z}
puts [lindex [split $errorInfo \n] 5]

puts [linsert {a  {b  c}   d} 0 x]|[linsert "  a\tb " 0 x y]|[linsert {a b} -3 x]
