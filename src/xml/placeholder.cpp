// Removed once the XML reader lands.
