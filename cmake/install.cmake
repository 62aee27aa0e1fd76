# Install layout and CMake package of Quorvel.dll.
