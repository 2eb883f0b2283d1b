; The main program of another version.
version marquetta_6562.txt
