// How records lie in the input: anywhere, white space (line ends
// included) between their fields, as the C library reads them; or one to
// a line, where a line that does not hold exactly one record's four
// fields stops the run (--lines).
#pragma once

enum class record_layout { free, one_per_line };
