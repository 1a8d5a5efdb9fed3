# Precedence, operand types and the ternary.
puts [expr {1 + 2 * 3}]
puts [expr {(1 + 2) * 3}]
puts [expr {1 ? 2 : 0 ? 3 : 4}]
puts [expr {-7 / 2}]
puts [expr {-7 % 2}]
puts [expr {0x10 + 010}]
puts [expr {08}]
puts [expr {"abc" < "abd"}]
puts [expr {1.0 / 4}]
puts [expr {round(-3.5)}]
puts [expr {-2147483648 / -1}]
set x 5
puts [expr $x*2+1]
puts [catch {expr {7 / 0}} m]
puts $m
puts $errorCode
puts [catch {expr {1 +}} m]
puts $m
