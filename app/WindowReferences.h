// The program-wide references to the six windows: each set once, when its
// window is made, and never written again but at the end of the program.
// Every window reaches the others through these, without its library
// linking theirs: a window that uses another's members includes that
// window's header, which this library puts on the include path.
#pragma once

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;

extern TForm1* Form1; // the main control window
extern TForm2* Form2; // RESULT
extern TForm3* Form3; // SOURCE
extern TForm4* Form4; // help
extern TForm5* Form5; // terms
extern TForm6* Form6; // splash
