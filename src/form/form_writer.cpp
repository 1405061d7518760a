#include "form/form_writer.h"

namespace grelm {

void WriteApplicationForm(ApplicationRecord&, FormHost&) {}

}  // namespace grelm
