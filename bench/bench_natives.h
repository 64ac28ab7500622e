/* The natives the benchmarks call: their hashes, shared by the suite's
   Natives.json, the substitute host's answers and the hand-written C floor. */
#ifndef TARVIK_BENCH_NATIVES_H
#define TARVIK_BENCH_NATIVES_H

#define BENCH_INT0 0x0000B0000000A000ULL    /* int INT0() */
#define BENCH_INT3 0x0000B0000000A003ULL    /* int INT3(int, int, int) */
#define BENCH_INT8 0x0000B0000000A008ULL    /* int INT8(int x 8) */
#define BENCH_PED3 0x0000B0000000B003ULL    /* Ped PED3(int, int, int): the same handle each call */
#define BENCH_NEWPED3 0x0000B0000000C003ULL /* Ped NEWPED3(int, int, int): a new handle each call */
#define BENCH_VEC3 0x0000B0000000D003ULL    /* Vector3 VEC3(int, int, int) */
#define BENCH_PEDARG3 0x0000B0000000E003ULL /* int PEDARG3(Ped, int, int) */

/* What the int natives answer. */
#define BENCH_INT_RESULT 42

#endif
