# Procedures with defaults and args, return codes, uplevel and upvar.
proc show {a {b 5} args} {return "a=$a b=$b args=$args"}
puts [show 1]
puts [show 1 2 3 4]
puts [catch show m]
puts $m
proc fact {n} {if {$n <= 1} {return 1}; expr {$n * [fact [expr {$n - 1}]]}}
puts [fact 12]
proc setter {} {uplevel 1 {set fromUplevel 1}; uplevel #0 {set atGlobal 2}}
proc caller {} {setter; return $fromUplevel}
puts [caller]
puts $atGlobal
proc bump {name} {upvar $name v; incr v 10}
set counter 1
bump counter
puts $counter
proc brk {} {break}
puts [catch brk m]
puts $m
proc code {} {return -code 3}
puts [catch code]
