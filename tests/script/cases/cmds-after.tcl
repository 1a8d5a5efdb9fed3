# after runs scripts on later idle passes, in order of their due time
# across passes and in scheduling order within one; errors go to tclerror.
proc tclerror {msg} {puts "background: $msg"}
after 400 {puts third}
after 10 {puts first; after 5 {puts second}}
after 0 {error oops}
puts scheduled
puts [catch {after x} msg]:$msg
puts [list [after 100] [after -5]]
