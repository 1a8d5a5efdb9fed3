puts start
nosuchcommand 1 2
puts never
