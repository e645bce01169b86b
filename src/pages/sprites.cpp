// Page images in memory.
