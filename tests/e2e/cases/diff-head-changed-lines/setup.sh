git init -q
git add -A
git commit -qm base
# A line far from the cycle's import, a new forbidden import, a change beside an old one,
# and a new file Git does not track yet.
printf '\nprint("more billing")\n' >> app/billing.py
printf 'from app.web import forms\n\nprint(forms.FORM)\n' >> app/domain/model.py
printf '\nprint("service")\n' >> app/domain/service.py
printf 'from app.web import views\n\nprint(views.VIEW)\n' > app/domain/audit.py
