// Start-up of the program: what is set once before any window exists, and
// the creation of the six windows in their order.
#pragma once

// The picture formats, the values the layouts refer to, and the readers the
// toolkit uses for stored pictures and previews. Safe to call more than once.
void PrepareProgram();

struct OpenSettings;
// How JPEG files decode, chosen once at program start from the display.
const OpenSettings& ProgramOpenSettings();

// Sets the application title and creates Form1 to Form6, each completely
// before the next.
void CreateWindowSet();

// Destroys the windows and clears their references (end of the program, and
// between tests).
void DestroyWindowSet();
