// Removed once the web client lands.
