/* The check that a test program runs with the settings ctest gives it (tests/support,
 * SettingsCheck.cpp, linked into every test program). A GoogleTest program runs it before its
 * first test on its own; a program with a main of its own (a C program) calls it first. */
#ifndef VEXA_TEST_SETTINGS_CHECK_H
#define VEXA_TEST_SETTINGS_CHECK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Returns when every setting ctest gives this program is there, or in a child that
 * RunInFreshProcess started (its parent was checked, and the child may lack settings on
 * purpose). Otherwise names on standard error every setting that is missing, with the two
 * ways to start the program with them, and ends the process with status 2. */
void vexa_test_require_settings(void);

#ifdef __cplusplus
}
#endif

#endif
