// Removed once the container reader lands.
