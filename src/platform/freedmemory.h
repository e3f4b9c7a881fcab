#pragma once

// Hands memory that the heap keeps after a large transient allocation (such as a parsed catalogue
// document) back to the system, so that the resident size of a long-running launcher reflects what
// it holds. Cheap enough for once per catalogue; a no-op where the C library releases on its own.
void releaseFreedMemory();
