/* A library with nothing that keeps it loaded, to show that a module is really given back. */
__attribute__((visibility("default"))) int unloadable_answer(void) {
  return 42;
}
