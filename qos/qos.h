// Traffic shaping: the operations the service table and other subsystems call.
#pragma once

int start_qos(void);
int stop_qos(void);
