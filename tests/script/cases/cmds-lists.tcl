# List commands keep the source text of the elements they do not touch,
# and take integer indexes where later versions of the language take "end".
puts [lrange {a  {b  c}   "d e"  f} 1 2]
puts [lrange {a b c d} 1 end]
puts [lrange {a b c} 2 e]
puts [list [lrange {a b c} 2 1]]
puts [lreplace {a b c} 1 end x y]
puts [lreplace {a {b c} d} 0 0]
puts [linsert {a {b  c}  d} 2 x]
puts [list [lindex {a b c} 3] [lindex {a {b c} d} 1]]
puts [catch {lindex {a b c} end} msg]:$msg
puts [catch {lreplace {a b c} end end} msg]:$msg
puts [catch {lreplace {a b c} 5 6} msg]:$msg
puts [catch {lrange {a b c} 0 x} msg]:$msg
puts [lsearch {a b c} c]/[lsearch -exact {a* b} a*]/[lsearch -regexp {xa yb} ^y]
puts [lsort -integer {10 9 100}]
puts [lsort {10 9 100}]
puts [lsort -decreasing -real {1.5 -2 10}]
proc byLength {a b} {expr [string length $a] - [string length $b]}
puts [lsort -command byLength {ccc a bb}]
puts [catch {lsort -in {a}} msg]:$msg
puts [join {a {b c} d} ,]
puts [llength {a {b c} "d e" {}}]
set i 0
while {$i < 3} {incr i}
puts $i
puts [info patchlevel]/[info tclversion]
