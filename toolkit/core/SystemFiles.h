// The small text files the system tells its state through (/proc, /sys).
#pragma once

#include <string>

// The whole text of such a file, read without a stream (each system call
// counts: the memory check is made before every pass); false, and text
// left as it was, when the file cannot be opened.
bool systemFileText(const char* path, std::string& text);
