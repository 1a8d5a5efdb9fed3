// The dynamic dialog builder: one modeless dialog at a time, built in
// memory from controls appended one by one.
#pragma once

// 1 while a dynamic dialog exists (from afCreateDialog to afKillDialog).
int afDialogOpen(void);
