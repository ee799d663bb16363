// The one line that says where and why reading stopped short of a record.
#pragma once

#include "record_reader.h"

#include <string>
#include <string_view>

// For example: line 3, column 10: cannot read "x12" as a rate; stopped here
// or, one record per line: line 3: 5 fields, a record has 4; stopped here
std::string stop_message(const read_stop &stop);

// The text as a message shows it: at most read_stop::text_limit - 1
// bytes, "..." after a cut, and quotes, backslashes and controls escaped.
std::string printable(std::string_view text);
