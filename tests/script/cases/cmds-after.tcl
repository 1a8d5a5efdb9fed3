# after runs scripts on later idle passes, in order of their due time
# across passes and in scheduling order within one; errors go to tclerror.
proc tclerror {msg} {puts "background: $msg"}
# The error is scheduled first, so that a loaded machine running the first
# two in one pass keeps the same order; "second" is scheduled after "third"
# but falls due long before it.
after 0 {error oops}
after 10 {puts first; after 5 {puts second}}
after 1000 {puts third}
puts scheduled
puts [catch {after x} msg]:$msg
puts [list [after 100] [after -5]]
