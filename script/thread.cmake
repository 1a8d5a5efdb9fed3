# Script threads: continuations, sleepers and the scheduler.
