// Removed once the zip reader lands.
