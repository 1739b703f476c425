// The edge pass written the plain way, one pixel at a time through the
// pictures' own pixel reads and writes, in the order the rules give. It is
// slow on purpose and obviously right; the program's fast pass must match it
// bit for bit. The benchmarks link it too, to time the fast pass against it.
#pragma once

class Picture;

namespace edges::oracle {

// The result's size is the source's; depth as the program's pass takes it.
void findEdgesByTheRules(const Picture& source, Picture& result, int depth);

} // namespace edges::oracle
