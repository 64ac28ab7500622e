// The one door to LuaJIT's private structures. Only the files of src/luajit/
// include LuaJIT's internal headers (lj_*.h), and they take them from here
// (lua_internals.c adds the dispatch header for the compiler's state); the
// rest of the plugin calls the functions of lua_internals.h and the inline
// readers of objects_in_place.h, stack_numbers.h, state_prefetch.h,
// threads_in_place.h and scalars_in_place.h by name.
//
// Which LuaJIT: the one cmake/LuaJIT.cmake builds lua51.dll and
// libluajit-5.1.so.2 from, Debian's source package with the patches in cmake/
// applied, GC64 and LUAJIT_ENABLE_CHECKHOOK. These headers come from that very
// tree (TARVIK_LUAJIT_PRIVATE_HEADERS), so a patch that moves a field moves it
// here too. Tarvik ships its own lua51.dll: another build of LuaJIT need not
// match what is read here, and a version upgrade starts in this folder.
//
// Which layouts: TValue (numbers as doubles, no dual numbers); lua_State's
// base, top, maxstack, stack, glref, env and status; the C closure's upvalues and environment;
// light userdata (their segment map in the global state);
// GCudata (the header before the payload: metatable, env, len, udtype, nextgc);
// GCtab's metatable, hash part (string keys by sid) and metamethod cache (nomm); global_State's allocator,
// collector totals, root chain and light userdata segments and the FFI's ctype
// state; jit_State's flags.
//
// Which tests fail when one of them changes: the unit tests NativeObjectTest.*
// (objects made, told apart and cached in place), VectorIndexTest.* (the
// userdata layout and the compiler's state), NativeCallTest.* (arguments read
// and number results pushed in place), ExportCallTest.* (an export call's
// scalars, its script and its callee's table of calls read in place),
// LuaScriptTest.OnTickIsLookedUpAtEveryTick (a callback read in place), the
// plugin tests TarvikModule.* (threads resumed and waits read in place) and
// LuaJITBuild.* (the build options).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
#include "lj_obj.h"
#include "lj_gc.h"
#include "lj_tab.h"
#ifdef __cplusplus
}
#endif
