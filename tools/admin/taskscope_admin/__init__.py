"""The administrator's program of a BOINC project running taskscope."""
