// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

int site_survey_main(int, char **) { return not_built("site_survey_main"); }
