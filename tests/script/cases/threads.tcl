# Two threads that yield and wait on a variable; the idle passes of the
# runner restart them, one per pass, the earliest sleeper first.
set log {}
thread {lappend log a1; wait; lappend log a2; wait v; lappend log a3; puts "end: $log"}
thread {lappend log b1; wait; lappend log b2; set v 1; lappend log b3}
lappend log main
puts "main: $log"
proc slow {} {global log; wait; lappend log p}
thread {slow; catch {wait; error late} m; lappend log $m}
