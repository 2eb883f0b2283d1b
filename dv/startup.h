// The static start of a program of the product family. Its static objects are initialised in
// this order (GCC's init_priority: lower first; everything without a priority comes after):
//
//   DV_INIT_PRIORITY_SYSTEM_CHECK       reserved for the installer's system compatibility
//                                       check, which must run before anything else
//   DV_INIT_PRIORITY_INSTANCE_COUNTER   this process's unit in the instance counter
//   DV_INIT_PRIORITY_LOCALE_CHECK       reserved for the installer's run-time locale check
//   (no priority)                       the application object and the rest
//
// Only the counter's place is filled here: linking the library `dv_static_start` registers the
// process in the instance counter (dv/sync.h); the unit is taken back when the process ends
// normally, after the application object (constructed later) has been destroyed. The two
// checks belong to the installer program alone (installer/main.cpp), not to every program of
// the family: a check that ends the process with ExitProcess before the counter leaves no
// unit behind, and one after it ends through the run-time's exit so that the unit goes back.
#pragma once

#define DV_INIT_PRIORITY_SYSTEM_CHECK 101
#define DV_INIT_PRIORITY_INSTANCE_COUNTER 102
#define DV_INIT_PRIORITY_LOCALE_CHECK 103
