# String, split, scan, switch and the regular-expression commands, with
# the behaviours where this language differs from later versions of it.
puts [string range abcdef 2 end]/[string range abc -3 10]
puts [string trimr xxaxx x]/[string triml xxaxx x]/[string trim "  a  "]
puts [catch {string tr " x "} msg]:$msg
puts [string first bc abcbc]/[string last bc abcbc]/[string index abc 5]/
puts [string compare abc abd]/[string match {a*[0-9]} ab7]
puts [string toupper abc]/[string tolower ABC]
puts [split "a,b,,c," ,]
puts [split abc {}]
puts [scan "12 abc 3.5" "%d %s %f" a b c]:$a:$b:$c
puts [scan "" "%d" a]
puts [scan "5 x" "%d %d" a b]:$a
puts [catch {scan 7 "%d %d" a} msg]:$msg
puts [switch b a {format x} b - c {format y}]
puts [switch -glob abc a* {format x}]
puts [list [switch abc a* {format x}]]
puts [switch -regexp abc {^b} {format 1} {c$} {format 2}]
puts [catch {switch a a} msg]:$msg
puts [regexp -indices {b(x)?} abd m s]:$m:$s
puts [catch {regexp a a 1 2 3 4 5 6 7 8 9 10 11} msg]:$msg
puts [regsub -all {x*} ab - v]:$v
puts [regsub a bcd z v]:$v
puts [regsub -all a aaa {\&&} v]:$v
puts [regsub -nocase -all b aBcb <&> v]:$v
