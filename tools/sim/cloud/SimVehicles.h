#pragma once

#include <QString>

class SimCloud;

// Which last 4 SN characters lead where in the demo, for sim_cloud to print.
QString simVehicleGuide(const SimCloud& cloud);
