/* A helper library that a native module imports, as modules ship helpers
   beside themselves in Tarvik\Libs\C\. */
__declspec(dllexport) int helper_twice(int value) { return 2 * value; }
