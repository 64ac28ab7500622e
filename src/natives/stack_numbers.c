/* Reads a C function's leading number arguments from LuaJIT's own stack
   layout, taken from the headers of the LuaJIT that the plugin is built with,
   so that the layout cannot differ from the library's. */
#include "lj_obj.h"

int LeadingNumbers(lua_State* L, int first, int count, double* numbers) {
  const TValue* value = L->base + (first - 1);
  const TValue* top = L->top;
  int copied = 0;
  while (copied < count && value < top && tvisnumber(value)) {
    numbers[copied++] = numberVnum(value);
    ++value;
  }
  return copied;
}
