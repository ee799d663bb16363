/*
 * Compiles the shared pipeline for explanations; a single record runs as a batch of one.
 */
#include "fast_explanation.h"

#include "fast_path.h"

// The header declares this instance extern, so without this definition the calls below would not
// link.
template void loan::fast_answers<loan::explanation>(std::span<const loan_record>,
                                                    std::span<explanation>, std::span<stage>);

loan::explanation loan::fast_explanation(const loan_record &record) {
  explanation result;
  fast_answers(std::span(&record, 1), std::span(&result, 1));
  return result;
}

void loan::fast_explanations(std::span<const loan_record> records, std::span<explanation> out) {
  fast_answers(records, out);
}
