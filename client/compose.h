// The composition root: wires the client's components together by filling
// every hook table, in order, through each component's install function.
// The program's start-up calls it before anything else runs; test
// fixtures, fuzzers and benchmarks call it too and then replace only the
// procedures they fake.
#pragma once

// Fills every hook table with the client's own procedures. Safe to call
// again: each install function sets the same procedures anew.
void clientCompose(void);

// Gives the object commands the renderer's container walk, invalidation and
// image statistics (objcmds_render.cpp).
void objectCommandsRenderInstall(void);
