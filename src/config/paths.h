#pragma once

#include <QString>

// The data directory: the folder "data" beside the program's folder
// (applicationDirPath() + "/../data/"), or the directory named by the
// environment variable ORVANTIS_DATA_DIR followed by "/".
QString dataDirPath();

QString confDbPath();
QString rateDbPath();
QString userDbPath();
QString dataDbPath();
// The installation's own key text for stored passwords, readable by the
// owner only.
QString passKeyPath();
