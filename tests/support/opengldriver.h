#pragma once

// Keeps Mesa's OpenGL driver loaded until the process ends: it is unloaded at exit with blocks
// still referenced from its own data, which the leak checker would then report as leaks of an
// unknown module. Called by windowed tests that draw with OpenGL, after their last window.
void keepOpenGlDriverLoaded();
