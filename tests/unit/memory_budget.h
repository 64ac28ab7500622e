// An allocator for a state under test that grants a number of growing
// allocations and then refuses them, to walk a path through each point
// where it can run out of memory; freeing and shrinking always succeed.
#pragma once

#include <cstddef>

#include <lua.hpp>

struct MemoryBudget {
  lua_Alloc original = nullptr;
  void* originalData = nullptr;
  long remaining = -1;  // -1: no limit

  static void* Allocate(void* data, void* block, size_t oldSize, size_t newSize) {
    auto* budget = static_cast<MemoryBudget*>(data);
    if (newSize > oldSize && budget->remaining >= 0) {
      if (budget->remaining == 0) return nullptr;
      --budget->remaining;
    }
    return budget->original(budget->originalData, block, oldSize, newSize);
  }

  void Install(lua_State* L) {
    original = lua_getallocf(L, &originalData);
    lua_setallocf(L, Allocate, this);
  }
  void Remove(lua_State* L) const { lua_setallocf(L, original, originalData); }
};
