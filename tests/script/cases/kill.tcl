# A thread killed while it sleeps never runs again; a thread that ends
# itself with kill stops at once.
set id [thread {wait; puts never}]
kill $id
thread {puts before; kill; puts after}
puts [catch {kill notanumber} m]
puts $m
after 20 {puts "after ran"}
