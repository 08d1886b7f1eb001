CREATE TABLE docs (id NUMBER PRIMARY KEY, title VARCHAR2(80), author VARCHAR2(40), published DATE, text LONG);
