# catch with its second variable, for, foreach, eval, case and format.
puts [catch {error bad} msg code]
puts "$msg $code"
set s {}
for {set i 0} {$i < 6} {incr i} {
    if {$i == 1} continue
    if {$i == 4} break
    append s $i
}
puts $s
set s {}
foreach w {alpha {b c} d} {append s "<$w>"}
puts $s
eval puts {{via eval}}
case apple in {a* b*} {puts fruit} default {puts other}
puts [format {%-6s|%5.2f|%04d|%x} ab 3.14159 42 255]
puts [format {%2$s-%1$s} one two]
catch {foreach x {1 2} {error "in $x"}}
puts $errorInfo
