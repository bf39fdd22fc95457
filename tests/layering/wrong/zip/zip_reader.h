// A header of the zip library.
#pragma once
