; The main program of another version.
version marquetta_6564.txt
