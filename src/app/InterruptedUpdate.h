#pragma once

// An update that was killed while it replaced the install's files is finished (or,
// when it never got as far as its journal, its temporary files removed) by the next
// start of the program, before the core or any other file of the install is used.
class InterruptedUpdate
{
public:
    // Leaves the folder alone while an updater is writing it.
    static void MendAtStart();
};
