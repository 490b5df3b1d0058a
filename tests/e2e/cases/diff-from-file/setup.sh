# Paths in the diff are joined onto the scan root; the files themselves stay as they are.
cat > changes.diff <<'DIFF'
diff --git a/app/teams.py b/app/teams.py
index 1111111..2222222 100644
--- a/app/teams.py
+++ b/app/teams.py
@@ -3 +3 @@
-print(users.TEAM)
+print(users)
diff --git a/app/domain/service.py b/app/domain/service.py
index 3333333..4444444 100644
--- a/app/domain/service.py
+++ b/app/domain/service.py
@@ -1 +1 @@
-from app.web import view
+from app.web import views
DIFF
