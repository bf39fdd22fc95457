// A header of the installation engine, which sits above the zip format.
#pragma once
